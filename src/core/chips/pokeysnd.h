// The event-driven model of POKEY's four sound channels. Implemented in pokeysnd.cpp.
#pragma once
#include <cstdint>

// Chip clock in Hz, output rate in Hz, number of chips (1..4). Fills the noise table from
// rand() and returns every channel to silence.
void Pokey_sound_init(uint32_t freq17, uint16_t playback_freq, uint8_t num_pokeys);
// One write to sound register addr & 0x0F (0..8 act) of chip 0..3; gain 64 gives AUDV = volume * 4.
void Update_pokey_sound(uint16_t addr, uint8_t val, uint8_t chip, uint8_t gain);
// Writes exactly n unsigned 8-bit samples, silence at 128.
void Pokey_process(uint8_t *buffer, uint16_t n);
// The last value written to sound register 0..8 (AUDF1, AUDC1, ... AUDC4, AUDCTL) of chip 0,
// for the monitor: the registers cannot be read back on the chip itself.
uint8_t pokey_sound_register(int index);
