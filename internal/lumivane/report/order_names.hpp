#pragma once
// The report folder of each work order: its file name without ".json", made
// safe as one path component and unique within the batch. Orders usually sit
// in folders named for what differs (desktop/work.json, phone/work.json), so
// where file names collide the folders that tell them apart name the orders.
#include <string>
#include <vector>

namespace lumivane::report {

// One name per path, in the same order. A name is the file's stem, or, where
// several paths share a stem, the fewest parent folders (nearest first,
// joined outermost first with '-') that give each of them a different name;
// a path without folders keeps its stem. Bytes other than letters, digits,
// '.', '_' and '-' become '_'; a name that is empty or all dots becomes
// "order"; a name still taken gets "-2", "-3", ... (skipping names taken).
std::vector<std::string> orderNames(const std::vector<std::string>& workPaths);

// The same, except that a path whose entry in `given` (one per path) is not
// empty is named by that text, made safe in the same way, instead of by its
// file: the names a stage's index gives its orders.
std::vector<std::string> orderNames(const std::vector<std::string>& workPaths, const std::vector<std::string>& given);

}  // namespace lumivane::report
