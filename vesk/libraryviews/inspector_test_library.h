#pragma once

// The prototype's sample library behind an AppModel, for the inspector's tests and pictures.

#include "vesk/shell/app_environment.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/prototype_library.h"
#include "vesk/window/window_test_library.h"

#include <memory>

namespace vesk::libraryviews::test {

class PrototypeInspector : public window::test::WindowLibrary {
 protected:
  void SetUp() override {
    WindowLibrary::SetUp();
    sample_ = std::make_unique<shell::PrototypeLibrary>(library::Scenario::everyday, clock_->now());
    environment_ = std::make_shared<shell::AppEnvironment>(shell::AppEnvironment::Mode::prototype, sample_->location(),
                                                           nullptr, clock_,
                                                           shell::AppEnvironment::Options{.watchSystem = false});
    shell::AppModel::Services services;
    services.clock = clock_;
    model_ = std::make_unique<shell::AppModel>(environment_, services);
  }
  void TearDown() override {
    model_.reset();
    environment_.reset();
    sample_.reset();
    WindowLibrary::TearDown();
  }

  // The first book for which `test` holds.
  template <class P>
  std::optional<library::Book> bookWhere(P test) const {
    for (const auto& b : model_->books())
      if (test(b)) return b;
    return std::nullopt;
  }

  std::unique_ptr<shell::PrototypeLibrary> sample_;
  std::shared_ptr<shell::AppEnvironment> environment_;
};

}  // namespace vesk::libraryviews::test
