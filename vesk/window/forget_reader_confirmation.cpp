#include "vesk/window/forget_reader_confirmation.h"

#include "vesk/shell/app_model.h"
#include <QUndoStack>

#include "vesk/window/sidebar_texts.h"
#include "vesk/window/message_width.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace vesk::window {

QMessageBox* askForgetReader(QWidget* parent, shell::AppModel& model, const library::Reader& reader, QUndoStack* undo) {
  auto* box = new QMessageBox(parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->setTextFormat(Qt::PlainText);
  box->setIcon(QMessageBox::Question);
  box->setText(forgetReaderTitle(reader.name));
  box->setInformativeText(kForgetReaderMessage);
  QPushButton* forget = box->addButton(QStringLiteral("Forget Reader"), QMessageBox::AcceptRole);
  box->addButton(QMessageBox::Cancel);
  giveReadableWidth(*box);
  QPointer<shell::AppModel> m(&model);
  QPointer<QUndoStack> stack(undo);
  const QString id = reader.id;
  QObject::connect(box, &QMessageBox::buttonClicked, box, [=](QAbstractButton* clicked) {
    if (clicked == forget && m) m->forgetReader(id, stack.data());
  });
  box->open();
  return box;
}

}  // namespace vesk::window
