/* Stand-in for the Pico SDK 1.5's pico/types.h: the SDK's `uint`. */
#pragma once
typedef unsigned int uint;
