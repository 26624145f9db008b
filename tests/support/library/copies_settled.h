#pragma once

#include <QString>

#include <functional>

namespace vesk {
class DatabaseConnection;
}

namespace vesk::test {

// Whether, as the catalog reads, every copy the readers want from this engine is made and no
// preparation is waiting or running. `packStored` answers whether the store holds a pack.
bool copiesSettled(DatabaseConnection& c, const std::function<bool(const QString& sha256)>& packStored);

}  // namespace vesk::test
