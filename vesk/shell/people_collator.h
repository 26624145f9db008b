#pragma once

#include <QCollator>

namespace vesk::shell {

// The collator for lists people read: digits compared by value, in the user's locale. The C
// locale (Debian's own where none was chosen) collates by code point and drops the numeric
// mode, so there the order of no particular language stands in, as English has it.
QCollator peopleCollator(Qt::CaseSensitivity sensitivity);

}  // namespace vesk::shell
