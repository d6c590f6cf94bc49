// The settings pages sit below the program: they show what the frame hands them and never reach
// back into its windows.
#include "app/main_frame.h"
