#pragma once

#include "vesk/window/import_texts.h"
#include "vesk/window/keyed_rows_model.h"

namespace vesk::shell {
class AppModel;
}

namespace vesk::window {

// One file of the import as its row shows it.
struct ImportRow {
  enum class Mark { working, attention, done };
  QString file;
  QString title;
  QString status;
  Mark mark = Mark::working;  // attention rows show their status in rust
  bool operator==(const ImportRow&) const = default;
};

ImportRow importRow(const ImportItem& item, const BookLookup& book);

// The rows of the running or last import, kept in step with `AppModel.importItems` and the
// books they became: a change to one file updates its row only.
class ImportItemsModel final : public KeyedRowsModel<ImportRow> {
  Q_OBJECT
 public:
  explicit ImportItemsModel(shell::AppModel& model, QObject* parent = nullptr);

  QVariant data(const QModelIndex& index, int role) const override;
  // Rows no longer reading or preparing.
  qsizetype settled() const { return settled_; }

 protected:
  QString rowKey(const ImportRow& row) const override { return row.file; }

 private:
  void refresh(bool booksMoved);

  shell::AppModel& model_;
  // The items the rows were made from, in the same order.
  std::vector<ImportItem> items_;
  qsizetype settled_ = 0;
};

// A lookup of the model's books by id, made once for many rows.
BookLookup bookLookup(const shell::AppModel& model);

}  // namespace vesk::window
