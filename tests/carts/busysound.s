; The busy frame of busyframes.s with four channels sounding (pure tones of about 500, 370,
; 300 and 250 Hz): what the sound outputs cost beside a frame's work, for callgrind.
FOUR_CHANNELS = 1
        .include "busyframes.s"
