#pragma once

namespace vesk::engine {

// 16 lower-case hex digits that change whenever the engine's sources or built-in data change.
const char* buildId();

}  // namespace vesk::engine
