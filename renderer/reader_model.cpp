/*
 * Finds a model by screen family in a fixed table searched from the top, so row order matters:
 * family 2 gives the row numbered 2, ahead of 3 and 4.
 */
#include "renderer/reader_model.h"

namespace vesk {
namespace {

constexpr ReaderModel kModels[] = {
    {1, "x3", "Xteink X3", 1, 528, 792, {30, 30, 34, 22}, 30, 22},
    {2, "x4", "Xteink X4", 2, 480, 800, {28, 28, 32, 20}, 28, 20},
    {3, "x4pro", "Xteink X4 Pro", 2, 480, 800, {28, 28, 32, 20}, 28, 20},
    {4, "x4c", "Xteink X4 Classic", 2, 480, 800, {28, 28, 32, 20}, 28, 20},
};

}  // namespace

const ReaderModel* profileFamily(std::uint16_t screenFamily) {
  for (const ReaderModel& model : kModels) {
    if (model.screenFamily == screenFamily) return &model;
  }
  return nullptr;
}

}  // namespace vesk
