// The event-driven model of POKEY's four sound channels. Implemented in pokeysnd.cpp.
#pragma once
#include <cstdint>

void Pokey_sound_init(uint32_t freq17, uint16_t playback_freq, uint8_t num_pokeys);
void Update_pokey_sound(uint16_t addr, uint8_t val, uint8_t chip, uint8_t gain);
void Pokey_process(uint8_t *buffer, uint16_t n);
