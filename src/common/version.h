// vesk's version, as -v shows it and as the output forms that name their program write it.
#pragma once

inline constexpr const char* vesk_version = "1.16";
