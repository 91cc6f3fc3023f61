// Star measurement: finds the star near an image position in mono raw samples,
// refines its centroid, grows an aperture until the half-flux radius settles,
// estimates the sky in a clipped annulus and computes HFD, shape and SNR.
// Keeps no state and only reads the samples, so any thread may call it.
#ifndef ZEL_STAR_SNR_H
#define ZEL_STAR_SNR_H

#include <stdint.h>
#include <string>

// The measurement of one star. Members stay zero until the step that sets
// them; a failed measurement keeps what the earlier steps had set.
struct SNRResult {
	double snr = 0;
	double hfd = 0;
	double mean_signal = 0;
	double signal_sigma = 0;
	double mean_background = 0;
	double background_sigma = 0;
	int32_t aperture_pixels = 0;
	int32_t background_pixels = 0;
	double aperture_radius = 0;
	double center_x = 0;
	double center_y = 0;
	double annulus_inner = 0;
	double annulus_outer = 0;
	double eccentricity = 0;
	double angle = 0;
	double peak = 0;
	double net_signal = 0;
	double moment_xx = 0;
	double moment_yy = 0;
	double moment_xy = 0;
	bool valid = false;
	bool saturated = false;
	std::string message;
};

// Measures the star at image position (x, y) in width x height row-major mono
// samples ("Y01 ", "Y02 ", "Y04 " or "F04 "). Any other format gives a result
// with valid false and the message "SNR: Unsupported pixel format". Samples that
// are not finite numbers count as 0.
SNRResult measure_star_snr(const void *samples, int32_t width, int32_t height, uint32_t pixel_format, double x, double y);

#endif
