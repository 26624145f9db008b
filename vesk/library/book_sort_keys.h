#pragma once

#include <QString>

namespace vesk::library {

// Sort texts for a title and an author list the person typed (already trimmed by the caller).
// "The Long Road" sorts as "Long Road, The"; "Given Middle Family, Other" as "Family, Given Middle".
QString sortTitle(const QString& title);
QString sortAuthor(const QString& authors);

}  // namespace vesk::library
