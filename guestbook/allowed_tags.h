#pragma once
// The guestbook's HTML allow-list: the tags an entry may keep, in the
// spelling the sanitiser writes them, shared by the sanitiser and the
// writer that serialises what it kept.

namespace brindle {

struct AllowedTag {
    const char* text;
    bool open_ended;  // attributes follow ("<a", "<p")
};

// Tried in this order; the first match wins, so "<p>" is found before "<p".
inline constexpr AllowedTag kAllowedTags[] = {
    {"<b>", false},      {"</b>", false},       {"<i>", false},     {"</i>", false},
    {"<em>", false},     {"</em>", false},      {"<u>", false},     {"</u>", false},
    {"<small>", false},  {"</small>", false},   {"<strong>", false}, {"</strong>", false},
    {"<p>", false},      {"<p", true},          {"</p>", false},    {"<br>", false},
    {"<br", true},       {"</br>", false},      {"<a", true},       {"</a>", false},
    {"<hr>", false},     {"</hr>", false},      {"<br />", false},  {"<center>", false},
    {"</center>", false}, {"<td>", false},      {"<td", true},      {"</td>", false},
    {"<tr>", false},     {"</tr>", false},      {"<table>", false}, {"<table", true},
    {"</table>", false}, {"<img", true},        {"<big>", false},   {"</big>", false},
    {"<pre>", false},    {"</pre>", false},     {"<font", true},    {"</font>", false},
    {"<ul>", false},     {"</ul>", false},      {"<li>", false},    {"</li>", false},
    {"<!--", false},     {"-->", false},        {"<h1>", false},    {"</h1>", false},
    {"<blockquote>", false}, {"</blockquote>", false}, {"<span", true}, {"</span>", false},
    {"<sub>", false},    {"</sub>", false},     {"<sup>", false},   {"</sup>", false},
    {"<h2>", false},     {"</h2>", false},      {"<h3>", false},    {"</h3>", false},
};
static_assert(sizeof(kAllowedTags) / sizeof(kAllowedTags[0]) == 60);

// True when name (lower case, without '<' or '/') is the whole tag name of
// one of the allowed tags: "p" and "pre" are, "param" is not.
bool is_allowed_tag_name(const char* name);

}  // namespace brindle
