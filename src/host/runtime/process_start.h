#pragma once
// What the process needs in place before it opens its first file.

namespace host::runtime {

// First of all in main. Standard input, output and error that the caller
// left closed are opened on the null device: otherwise the first file
// the program opens would get one of their numbers, and a message meant
// for the batch log would be written into that file. A reader of the log
// that went away (a closed pipe) makes a log write fail instead of ending
// the program with the terminal still raw.
void PrepareProcess();

}  // namespace host::runtime
