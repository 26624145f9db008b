#pragma once

#include <functional>

namespace vesk::book {

// Thrown where a prepare hears that its caller asked it to stop: reading and setting a large
// chapter take seconds, so a stop is heard inside them, not only between stages.
struct StopAsked {};

// The calling thread's way to hear a stop: while one lives on a thread, stopAsked() there asks
// its function, which answers false to stop. A nested one stands in for the outer one.
class StopCheck {
public:
    explicit StopCheck(std::function<bool()> goOn);
    ~StopCheck();
    StopCheck(const StopCheck&) = delete;
    StopCheck& operator=(const StopCheck&) = delete;

private:
    friend bool stopAsked();
    std::function<bool()> goOn_;
    StopCheck* outer_;
};

// Whether the thread's check asks to stop; false without one. Cheap enough to ask once a
// paragraph, or once a parser's block of memory.
bool stopAsked();
// Throws StopAsked when the thread's check asks to stop.
void stopIfAsked();

}  // namespace vesk::book
