// A reader's DNS-SD TXT record: NUL-separated strings.
#include "vesk/links/reader_browser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> txt(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      txt.emplace_back();
    } else {
      txt.back().push_back(static_cast<char>(data[i]));
    }
  }
  const std::vector<vesk::links::ReaderBrowser::Result> results = {{txt, {"192.0.2.1", 1}},
                                                                   {txt, {"192.0.2.2", 2}}};
  (void)vesk::links::ReaderBrowser::tableOf(results);
  return 0;
}
