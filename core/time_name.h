// File and sheet name patterns with time placeholders ('Log%y%m%d'): %y four-digit year, %m
// month, %d day, %H hour, %M minute, %S second, each other two digits.
#pragma once
#include <string>
#include <string_view>

#include "platform/clock.h"

// True when every '%' is followed by one of y, m, d, M, H, S; a text without '%' is valid.
bool IsValidTimePattern(std::string_view pattern);

// The pattern with its placeholders replaced by the current local time / by `time`. Literal
// runs of any length are copied; a '%' before any other character, or at the end, stays as it is.
void ExpandTimeName(std::string_view pattern, std::string& out);
void ExpandTimeNameAt(std::string_view pattern, std::string& out, const platform::SystemTime& time);
