#pragma once

#include "vesk/library/enumerations.h"

#include <QString>

#include <optional>

namespace vesk::library {

// A book's state on one reader, with its long and short status texts.
struct ReaderPresence {
  QString readerID;
  QString reader;  // the reader's name as shown
  CopyStatus status = CopyStatus::library;
  std::optional<QString> note;  // the percentage while preparing, or the reason for attention
  std::optional<QString> seen;
  QString model;
  QString appearance;

  bool operator==(const ReaderPresence&) const = default;

  // The note that asks for the reader's vesk to be updated before the copy can go on.
  static const QString heldBackNote;

  QString label() const;       // "On Desk · seen today, 14:05"
  QString shortLabel() const;  // "On Desk"
  // The fraction a "42%" note stands for while preparing; absent otherwise.
  std::optional<double> preparingFraction() const;
};

}  // namespace vesk::library
