/*
 * Keeps a chain of stop checks per thread: construction saves the current check and takes its
 * place, destruction puts it back, so checks must end in reverse order.
 */
#include "engine/book/stop_check.h"

#include <utility>

namespace vesk::book {

namespace {

thread_local StopCheck* tStopCheck = nullptr;

}  // namespace

StopCheck::StopCheck(std::function<bool()> goOn) : goOn_(std::move(goOn)), outer_(tStopCheck) { tStopCheck = this; }

StopCheck::~StopCheck() { tStopCheck = outer_; }

bool stopAsked() { return tStopCheck != nullptr && tStopCheck->goOn_ && !tStopCheck->goOn_(); }

void stopIfAsked() {
    if (stopAsked()) throw StopAsked{};
}

}  // namespace vesk::book
