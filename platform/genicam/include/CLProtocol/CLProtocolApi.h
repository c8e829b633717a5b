// Export marker of the CLProtocol stand-in's classes.
#pragma once

#define CLPROTOCOL_API __attribute__((visibility("default")))
