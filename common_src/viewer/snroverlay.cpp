// Star measurement panel: one rich-text label with the result's table.
#include "snroverlay.h"

#include <QLabel>
#include <QVBoxLayout>

#include "overlay_texts.h"

SNROverlay::SNROverlay(QWidget *parent) : QWidget(parent) {
	// The widget is translucent and transparent for mouse events, so presses pass through to the
	// view underneath.
	setAttribute(Qt::WA_TranslucentBackground);
	setAttribute(Qt::WA_TransparentForMouseEvents);
	m_label = new QLabel(this);
	m_label->setStyleSheet("background-color: rgba(0,0,0,40%); color: rgba(200,200,200,100%); font-family: monospace; font-size: 12px; padding: 6px;");
	m_label->setTextFormat(Qt::RichText);
	QVBoxLayout *layout = new QVBoxLayout(this);
	layout->setContentsMargins(0, 0, 0, 0);
	layout->addWidget(m_label);
}

SNROverlay::~SNROverlay() {
}

void SNROverlay::setResult(const SNRResult &result) {
	m_result = result;
	m_label->setText(snr_overlay_text(result));
	// adjustSize resizes the panel to fit the new table.
	adjustSize();
	update();
}

void SNROverlay::setOpacity(double opacity) {
	// The value is only stored, and a repaint is then requested.
	m_opacity = opacity;
	update();
}

QString SNROverlay::text() const {
	return m_label->text();
}

void SNROverlay::paintEvent(QPaintEvent *event) {
	QWidget::paintEvent(event);
}
