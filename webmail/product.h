#pragma once
// Wrenly's name with its version and its website, as the pages, the console
// banner and the footer of sent mail show them.

namespace wrenly {

inline constexpr char kProductName[] = "Wrenly v0.20a";
inline constexpr char kProductWebsite[] = "https://www.wrenly.example/";

}  // namespace wrenly
