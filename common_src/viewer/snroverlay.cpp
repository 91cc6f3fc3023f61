// Star measurement panel: an empty panel until the measurement is added.
#include "snroverlay.h"

SNROverlay::SNROverlay(QWidget *parent) : QWidget(parent) {
	setAttribute(Qt::WA_TransparentForMouseEvents);
}

SNROverlay::~SNROverlay() {
}
