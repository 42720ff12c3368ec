#pragma once
// The expansion of a batch line before it runs: %0-%9 are the batch file's arguments,
// %NAME% the environment's value, %% a single %. A % that starts neither is dropped, as
// DOS drops it; the text after it stays.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace command {

using VariableLookup = std::function<std::optional<std::string>(std::string_view upperName)>;

std::string ExpandBatchLine(std::string_view line, const std::vector<std::string>& arguments,
                            const VariableLookup& lookup);

}  // namespace command
