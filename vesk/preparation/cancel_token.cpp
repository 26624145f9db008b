#include "vesk/preparation/cancel_token.h"

namespace vesk::preparation {

void CancelToken::check() const {
  if (isCancelled()) throw Cancelled();
}

const char* Cancelled::what() const noexcept { return "The preparation was stopped."; }

}  // namespace vesk::preparation
