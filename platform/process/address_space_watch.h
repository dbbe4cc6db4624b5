// Whether the address space a pagemap descriptor was opened on is still in
// use, asked as cheaply as the kernel allows.
#pragma once

namespace veltrane::platform {

// A pagemap holds the address space it was opened on; once no process runs
// in it any more (after an exec or the exit) it gives nothing.
bool address_space_in_use(int pagemap);

// Learns, once, whether this kernel answers the short question (see the
// source); until then, and if not, the long one is asked. Making sure makes
// a process, so it is worth it only before a great many questions. True
// when the short question is asked from now on.
bool learn_short_question();

} // namespace veltrane::platform
