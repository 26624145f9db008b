#pragma once

#include <QString>

#include <memory>

class QMessageBox;
class QWidget;

namespace vesk::shell {

// `text` with a break opportunity (a zero-width space) between the letters of each word too long
// for a line: a title with no break point then wraps instead of widening its box past the screen.
QString breakingLongWords(const QString& text);

// A warning before an action: its accepting button says what the action does, "Cancel" beside it
// leaves everything as it was. The accepting button is the default one unless `cancelIsDefault`
// (an action that loses something: a Return then never takes it unread). Its texts are plain and
// wrap, long words too.
std::unique_ptr<QMessageBox> warningBox(const QString& message, const QString& informative, const QString& accept,
                                        QWidget* parent, bool cancelIsDefault = false);

}  // namespace vesk::shell
