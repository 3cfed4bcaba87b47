#pragma once
// One line per event on stderr, with the local time. Callers never pass a secret.
#include <string_view>

void NodeLog(std::string_view line);
