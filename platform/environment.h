#pragma once
// The process environment.

// The value of the first environment entry whose name equals name without
// regard to letter case (ASCII); null when there is none. The text belongs
// to the environment and stays valid until it is changed.
const char* platform_environment_value_nocase(const char* name);

// The machine's host name (gethostname) in a static buffer; empty when it
// has none.
const char* platform_machine_name();
