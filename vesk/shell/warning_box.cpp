/*
 * Builds warning boxes whose long words can wrap. breakingLongWords() walks the text by grapheme
 * cluster, gathers the boundaries of the current word and writes the word out at the next space or
 * the end; warningBox() passes both its message texts through it.
 */
#include "vesk/shell/warning_box.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTextBoundaryFinder>

#include <vector>

namespace vesk::shell {

QString breakingLongWords(const QString& text) {
  // Longer than any word a line of the box holds whole.
  constexpr qsizetype longWord = 24;
  QString out;
  // Each cluster has at least one code unit and gets at most one added character, so double the
  // size is enough.
  out.reserve(text.size() * 2);
  QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
  std::vector<qsizetype> word;  // the cluster boundaries of the word being read
  qsizetype from = 0;
  const auto endWord = [&](qsizetype at) {
    if (word.empty()) return;
    word.push_back(at);
    // A word of n clusters has n + 1 boundaries: 24 letters stay whole, 25 get 24 breaks.
    const bool breaks = static_cast<qsizetype>(word.size()) - 1 > longWord;
    for (std::size_t i = 0; i + 1 < word.size(); ++i) {
      if (breaks && i > 0) out += QChar(0x200B);
      out += QStringView(text).mid(word[i], word[i + 1] - word[i]);
    }
    word.clear();
  };
  for (qsizetype to = clusters.toNextBoundary(); to != -1; to = clusters.toNextBoundary()) {
    if (text.at(from).isSpace()) {
      endWord(from);
      out += QStringView(text).mid(from, to - from);
    } else {
      word.push_back(from);
    }
    from = to;
  }
  // The last word has no space after it to end it.
  endWord(text.size());
  return out;
}

std::unique_ptr<QMessageBox> warningBox(const QString& message, const QString& informative, const QString& accept,
                                        QWidget* parent, bool cancelIsDefault) {
  // When a `parent` is given, the box must be destroyed before it, as a Qt parent deletes its
  // children.
  auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, QString(), breakingLongWords(message),
                                           QMessageBox::NoButton, parent);
  // A book's title is shown as written, never read as markup.
  box->setTextFormat(Qt::PlainText);
  box->setInformativeText(breakingLongWords(informative));
  QPushButton* act = box->addButton(accept, QMessageBox::AcceptRole);
  QPushButton* cancel = box->addButton(QMessageBox::Cancel);
  box->setDefaultButton(cancelIsDefault ? cancel : act);
  return box;
}

}  // namespace vesk::shell
