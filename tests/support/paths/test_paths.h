#pragma once

namespace vesk::test {

// The clone's own folder, for files committed beside the code.
const char* sourceDir();
// The folder of the real-world corpus and public test vectors; tests that need it skip without it.
const char* sharedDir();

}  // namespace vesk::test
