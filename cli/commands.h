// What the command needs besides calling the exports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Calls VornNative_makeCab with the entries as the VM's string array.
std::int32_t callMakeCab(const char* directory, const char* name, const std::vector<std::string>& entries);

// Runs every service on the bundled samples, writing into outDir.
int demo(const char* outDir);
