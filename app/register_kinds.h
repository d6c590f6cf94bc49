// The one place where the program registers every linkage kind at start-up, before a project opens.
#pragma once

// Registers each kind's section reader and run entry; safe to call more than once.
void RegisterLinkageKinds();
