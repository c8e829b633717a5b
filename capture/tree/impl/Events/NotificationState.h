// The notification of one GenICam event as the event managers and the event table exchange it.
#pragma once

enum NotificationState : int { NotificationOn = 1, NotificationOff = 2, NotificationOnce = 3 };
