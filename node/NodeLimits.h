#pragma once
// Every resource a peer can make kestrix-node hold has its limit here, named, with the refusal
// text a client sees when it is reached. One place, so that an operator reads the node's whole
// budget at a glance and tests can shrink a limit without touching the code that enforces it.
#include <chrono>
#include <cstddef>
#include <cstdint>

struct TNodeLimits {
    // Limits are added here by the units that enforce them; each with a comment on what it
    // bounds and why the default is what it is.
};
