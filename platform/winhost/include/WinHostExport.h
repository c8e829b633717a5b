// Visibility of the window-hosting classes: a library that compiles them in exports them to its host.
#pragma once

#define WINHOST_API __attribute__((visibility("default")))
