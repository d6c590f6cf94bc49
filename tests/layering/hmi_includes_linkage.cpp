// The HMI link must not reach up into the linkage framework.
#include "linkage/ccrpc.h"
