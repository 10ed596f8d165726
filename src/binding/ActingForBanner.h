#pragma once

class QLabel;
class QWidget;
struct LoginState;

// The strip across the top of a window that says who is really at the keyboard while a
// head-office user works for a chosen dealer.
namespace ActingForBanner {

// Puts the banner at the top of `window` when the login acts for a dealer: the window's contents
// move down and the window grows by the banner's height. A window that has a banner already only
// gets the new text. Without acting-for nothing changes.
void showOn(QWidget* window, const LoginState& login);

// The window's banner; null when it has none.
QLabel* of(const QWidget* window);

} // namespace ActingForBanner
