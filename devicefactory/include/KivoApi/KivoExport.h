// Visibility of the device factory's class interface: its classes are exported with their virtual tables.
#pragma once

#define KIVO_API __attribute__((visibility("default")))
