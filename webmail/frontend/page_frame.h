#pragma once
// Pieces of page markup that several Wrenly form pages write the same way.

namespace wrenly {

// Writes the script that puts the cursor in a form element (element is a
// JavaScript index into the form's elements: "0", "'text'"), ends the head
// and opens the body, which runs the script on load, and its css span.
void write_focus_script_and_body(const char* element);

// Writes the product line under a form, closes the form and its centring
// div, then span_close (what the page opened inside its body) and the
// document, and ends the request (exit code 0).
[[noreturn]] void finish_form_page(const char* span_close);

}  // namespace wrenly
