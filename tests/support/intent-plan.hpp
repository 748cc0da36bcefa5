#pragma once
// A run side's sink for tests: keeps a decision's intents, in order.

#include <vector>

#include "pages/intents.hpp"

namespace testing_support {

struct Plan final : pages::IntentSink {
    std::vector<pages::Intent> intents;
    void CarryOut(const pages::Intent& intent) override { intents.push_back(intent); }
};

}  // namespace testing_support
