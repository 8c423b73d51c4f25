#pragma once
// The report folder of each work order: its file name without ".json", made
// safe as one path component and unique within the batch.
#include <string>
#include <vector>

namespace lumivane::runcmd {

// One name per path, in the same order. Bytes other than letters, digits,
// '.', '_' and '-' become '_'; a name that is empty or all dots becomes
// "order"; later repeats get "-2", "-3", ... (skipping names already taken).
std::vector<std::string> orderNames(const std::vector<std::string>& workPaths);

}  // namespace lumivane::runcmd
