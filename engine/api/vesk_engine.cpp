// The flat interface over the engine. Every function here is a fault boundary: nothing
// thrown inside the engine, bad_alloc included, crosses it.

#include "engine/api/vesk_engine.h"

#include <array>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/api/compile.h"
#include "engine/api/progress.h"
#include "engine/build_id.h"
#include "engine/pack/format_version.h"

namespace {

using vesk::engine::CompileResult;
using vesk::engine::CompileStatus;

// One result slot: owned bytes or text, or static bytes when even the internal error
// could not be allocated. `view` is what the caller reads.
class Slot {
 public:
  void set(std::vector<std::uint8_t>&& bytes) noexcept {
    clear();
    bytes_ = std::move(bytes);
    view_ = bytes_;
  }
  void set(std::string&& text) noexcept {
    clear();
    text_ = std::move(text);
    view_ = {reinterpret_cast<const std::uint8_t*>(text_.data()), text_.size()};
  }
  void setStatic(std::string_view text) noexcept {
    clear();
    view_ = {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
  }
  void clear() noexcept {
    std::vector<std::uint8_t>().swap(bytes_);
    std::string().swap(text_);
    view_ = {};
  }
  std::span<const std::uint8_t> view() const noexcept { return view_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::string text_;
  std::span<const std::uint8_t> view_;
};

// Released when the thread ends.
thread_local std::array<Slot, 3> tSlots;

void clearSlots() noexcept {
  for (auto& slot : tSlots) slot.clear();
}

// Every member is already allocated, so storing cannot fail.
void storeResult(CompileResult&& result) noexcept {
  clearSlots();
  if (result.status == CompileStatus::Done) {
    tSlots[VESK_ENGINE_SLOT_PACK].set(std::move(result.pack));
    tSlots[VESK_ENGINE_SLOT_REPORT].set(std::move(result.report));
  } else {
    tSlots[VESK_ENGINE_SLOT_ERROR].set(std::move(result.error));
  }
}

void storeInternalError() noexcept {
  clearSlots();
  tSlots[VESK_ENGINE_SLOT_ERROR].setStatic(vesk::engine::kInternalErrorJson);
}

std::string_view textOf(const std::uint8_t* data, std::size_t length) {
  if (data == nullptr) return {};
  return {reinterpret_cast<const char*>(data), length};
}

}  // namespace

extern "C" {

const char* vesk_engine_build_id(void) { return vesk::engine::buildId(); }

uint32_t vesk_engine_font_set(void) {
  try {
    return vesk::engine::fontSetRevision();
  } catch (...) {
    return 0;  // a broken built-in set; every prepare then fails with the internal error
  }
}

uint32_t vesk_engine_version(void) { return vesk::engine::formatVersion(); }

void vesk_engine_set_progress(vesk_engine_progress_fn callback, void* context) {
  vesk::engine::setProgress({callback, context});
}

int32_t vesk_engine_compile(const uint8_t* book, size_t book_len, const uint8_t* name, size_t name_len,
                            const uint8_t* options, size_t options_len) {
  try {
    // The previous call's buffers go first, so one thread holds at most one call's results.
    clearSlots();
    const std::string_view fileName = vesk::engine::utf8OrDefault(textOf(name, name_len), "book");
    const std::string_view optionsText = vesk::engine::utf8OrDefault(textOf(options, options_len), "");
    const std::span<const std::uint8_t> bytes(book, book == nullptr ? 0 : book_len);

    CompileResult result = vesk::engine::compile(bytes, fileName, optionsText);
    const auto status = static_cast<int32_t>(result.status);
    storeResult(std::move(result));
    return status;
  } catch (...) {
    storeInternalError();
    return VESK_ENGINE_FAILED;
  }
}

int32_t vesk_engine_cover(const uint8_t* book, size_t book_len) {
  try {
    if (book == nullptr) return 1;
    auto cover = vesk::engine::readCover({book, book_len});
    if (!cover) return 1;
    tSlots[VESK_ENGINE_SLOT_PACK].set(std::move(cover->bytes));
    tSlots[VESK_ENGINE_SLOT_REPORT].set(std::move(cover->mediaType));
    return 0;
  } catch (...) {
    return 1;
  }
}

uint32_t vesk_engine_result_len(uint32_t slot) {
  if (slot >= tSlots.size()) return 0;
  return static_cast<uint32_t>(tSlots[slot].view().size());
}

const uint8_t* vesk_engine_result_data(uint32_t slot) {
  if (slot >= tSlots.size()) return nullptr;
  return tSlots[slot].view().data();
}

}  // extern "C"
