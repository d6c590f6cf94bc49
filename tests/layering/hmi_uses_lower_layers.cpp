// An HMI-link source may use its own layer, the helpers below it and the platform layer.
#include "core/text_helpers.h"
#include "hmi/rpc_client.h"
#include "platform/event.h"
