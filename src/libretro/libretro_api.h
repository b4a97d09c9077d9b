// The libretro interface as this core uses it: the entry points a core exports, the
// callbacks the front end hands it, the structures they pass and the numbers they agree on,
// for x86-64 Linux (plain C calling convention, 32-bit unsigned, 64-bit size_t, 1-byte bool,
// int-sized enums). Written from the interface's published description; only what the core
// and its test host use is here.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

// ---- Callbacks the front end gives the core ---------------------------------------------
using retro_environment_t = bool (*)(unsigned cmd, void *data);
// pitch in bytes; a null data means "the previous frame again".
using retro_video_refresh_t = void (*)(const void *data, unsigned width, unsigned height, size_t pitch);
using retro_audio_sample_t = void (*)(int16_t left, int16_t right);
// Interleaved left, right; `frames` counts stereo pairs; returns the pairs taken.
using retro_audio_sample_batch_t = size_t (*)(const int16_t *data, size_t frames);
using retro_input_poll_t = void (*)();
using retro_input_state_t = int16_t (*)(unsigned port, unsigned device, unsigned index, unsigned id);

enum retro_log_level : int { RETRO_LOG_DEBUG = 0, RETRO_LOG_INFO, RETRO_LOG_WARN, RETRO_LOG_ERROR };
using retro_log_printf_t = void (*)(retro_log_level level, const char *fmt, ...);
// keycode a retro_key value, character UTF-32 (0 for none), modifiers RETROKMOD bits.
using retro_keyboard_event_t = void (*)(bool down, unsigned keycode, uint32_t character, uint16_t key_modifiers);

// ---- Structures ------------------------------------------------------------------------
struct retro_system_info {
    const char *library_name;
    const char *library_version;
    const char *valid_extensions;  // "a|b|c"
    bool need_fullpath;
    bool block_extract;
};

struct retro_game_geometry {
    unsigned base_width;
    unsigned base_height;
    unsigned max_width;
    unsigned max_height;
    float aspect_ratio;  // 0 or less: width / height
};

struct retro_system_timing {
    double fps;
    double sample_rate;
};

struct retro_system_av_info {
    retro_game_geometry geometry;
    retro_system_timing timing;
};

struct retro_game_info {
    const char *path;
    const void *data;
    size_t size;
    const char *meta;
};

struct retro_variable {
    const char *key;
    const char *value;
};

struct retro_input_descriptor {
    unsigned port;
    unsigned device;
    unsigned index;
    unsigned id;
    const char *description;  // null ends an array
};

struct retro_controller_description {
    const char *desc;
    unsigned id;
};

struct retro_controller_info {
    const retro_controller_description *types;
    unsigned num_types;
};

struct retro_keyboard_callback {
    retro_keyboard_event_t callback;
};

struct retro_log_callback {
    retro_log_printf_t log;
};

struct retro_memory_descriptor {
    uint64_t flags;
    void *ptr;
    size_t offset;
    size_t start;
    size_t select;
    size_t disconnect;
    size_t len;
    const char *addrspace;
};

struct retro_memory_map {
    const retro_memory_descriptor *descriptors;
    unsigned num_descriptors;
};

inline constexpr int RETRO_NUM_CORE_OPTION_VALUES_MAX = 128;

struct retro_core_option_value {
    const char *value;
    const char *label;
};

struct retro_core_option_v2_category {
    const char *key;
    const char *desc;
    const char *info;
};

struct retro_core_option_v2_definition {
    const char *key;
    const char *desc;
    const char *desc_categorized;
    const char *info;
    const char *info_categorized;
    const char *category_key;
    retro_core_option_value values[RETRO_NUM_CORE_OPTION_VALUES_MAX];
    const char *default_value;
};

struct retro_core_options_v2 {
    retro_core_option_v2_category *categories;
    retro_core_option_v2_definition *definitions;
};

enum retro_pixel_format : int {
    RETRO_PIXEL_FORMAT_0RGB1555 = 0,
    RETRO_PIXEL_FORMAT_XRGB8888 = 1,
    RETRO_PIXEL_FORMAT_RGB565 = 2,
};

// ---- The entry points a core exports ----------------------------------------------------
// Declared visible: the core is built with every other symbol hidden.
#pragma GCC visibility push(default)
void retro_set_environment(retro_environment_t cb);
void retro_set_video_refresh(retro_video_refresh_t cb);
void retro_set_audio_sample(retro_audio_sample_t cb);
void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb);
void retro_set_input_poll(retro_input_poll_t cb);
void retro_set_input_state(retro_input_state_t cb);
void retro_init();
void retro_deinit();
unsigned retro_api_version();
void retro_get_system_info(retro_system_info *info);
void retro_get_system_av_info(retro_system_av_info *info);
void retro_set_controller_port_device(unsigned port, unsigned device);
void retro_reset();
void retro_run();
size_t retro_serialize_size();
bool retro_serialize(void *data, size_t size);
bool retro_unserialize(const void *data, size_t size);
void retro_cheat_reset();
void retro_cheat_set(unsigned index, bool enabled, const char *code);
bool retro_load_game(const retro_game_info *game);
bool retro_load_game_special(unsigned game_type, const retro_game_info *info, size_t num_info);
void retro_unload_game();
unsigned retro_get_region();
void *retro_get_memory_data(unsigned id);
size_t retro_get_memory_size(unsigned id);
#pragma GCC visibility pop
}

// ---- Numbers ---------------------------------------------------------------------------
inline constexpr unsigned RETRO_API_VERSION = 1;

inline constexpr unsigned RETRO_DEVICE_NONE = 0;
inline constexpr unsigned RETRO_DEVICE_JOYPAD = 1;
inline constexpr unsigned RETRO_DEVICE_KEYBOARD = 3;
inline constexpr unsigned RETRO_DEVICE_ANALOG = 5;
inline constexpr unsigned RETRO_DEVICE_MASK = 0xFF;

inline constexpr unsigned RETRO_DEVICE_ID_JOYPAD_B = 0;
inline constexpr unsigned RETRO_DEVICE_ID_JOYPAD_Y = 1;
inline constexpr unsigned RETRO_DEVICE_ID_JOYPAD_SELECT = 2;
inline constexpr unsigned RETRO_DEVICE_ID_JOYPAD_START = 3;
inline constexpr unsigned RETRO_DEVICE_ID_JOYPAD_UP = 4;
inline constexpr unsigned RETRO_DEVICE_ID_JOYPAD_DOWN = 5;
inline constexpr unsigned RETRO_DEVICE_ID_JOYPAD_LEFT = 6;
inline constexpr unsigned RETRO_DEVICE_ID_JOYPAD_RIGHT = 7;
inline constexpr unsigned RETRO_DEVICE_ID_JOYPAD_A = 8;
inline constexpr unsigned RETRO_DEVICE_ID_JOYPAD_X = 9;
inline constexpr unsigned RETRO_DEVICE_ID_JOYPAD_L = 10;
inline constexpr unsigned RETRO_DEVICE_ID_JOYPAD_R = 11;
inline constexpr unsigned RETRO_DEVICE_ID_JOYPAD_L2 = 12;
inline constexpr unsigned RETRO_DEVICE_ID_JOYPAD_R2 = 13;
inline constexpr unsigned RETRO_DEVICE_ID_JOYPAD_MASK = 256;  // all buttons as bits in one query

inline constexpr unsigned RETRO_DEVICE_INDEX_ANALOG_LEFT = 0;
inline constexpr unsigned RETRO_DEVICE_ID_ANALOG_X = 0;
inline constexpr unsigned RETRO_DEVICE_ID_ANALOG_Y = 1;

inline constexpr unsigned RETRO_MEMORY_SAVE_RAM = 0;
inline constexpr unsigned RETRO_MEMORY_SYSTEM_RAM = 2;

inline constexpr unsigned RETRO_REGION_NTSC = 0;

inline constexpr uint64_t RETRO_MEMDESC_SYSTEM_RAM = 4;

inline constexpr unsigned RETRO_ENVIRONMENT_EXPERIMENTAL = 0x10000;
inline constexpr unsigned RETRO_ENVIRONMENT_GET_CAN_DUPE = 3;
inline constexpr unsigned RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY = 9;
inline constexpr unsigned RETRO_ENVIRONMENT_SET_PIXEL_FORMAT = 10;
inline constexpr unsigned RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS = 11;
inline constexpr unsigned RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK = 12;
inline constexpr unsigned RETRO_ENVIRONMENT_GET_VARIABLE = 15;
inline constexpr unsigned RETRO_ENVIRONMENT_SET_VARIABLES = 16;
inline constexpr unsigned RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE = 17;
inline constexpr unsigned RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME = 18;
inline constexpr unsigned RETRO_ENVIRONMENT_GET_LOG_INTERFACE = 27;
inline constexpr unsigned RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO = 32;
inline constexpr unsigned RETRO_ENVIRONMENT_SET_GEOMETRY = 37;
inline constexpr unsigned RETRO_ENVIRONMENT_SET_CONTROLLER_INFO = 35;
inline constexpr unsigned RETRO_ENVIRONMENT_SET_MEMORY_MAPS = 36 | RETRO_ENVIRONMENT_EXPERIMENTAL;
// 44 in RetroArch 1.14 and every header before mid-2026 (87 in the newest, which 1.14 refuses).
inline constexpr unsigned RETRO_ENVIRONMENT_SET_SERIALIZATION_QUIRKS = 44;
inline constexpr unsigned RETRO_ENVIRONMENT_GET_INPUT_BITMASKS = 51 | RETRO_ENVIRONMENT_EXPERIMENTAL;
inline constexpr unsigned RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION = 52;
inline constexpr unsigned RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2 = 67;

// ---- Keyboard codes (retro_key) ---------------------------------------------------------
// Printable keys are their ASCII codes; the numeric keypad is 256-272.
inline constexpr unsigned RETROK_HASH = 35;
inline constexpr unsigned RETROK_ASTERISK = 42;
inline constexpr unsigned RETROK_0 = 48;
inline constexpr unsigned RETROK_3 = 51;
inline constexpr unsigned RETROK_8 = 56;
inline constexpr unsigned RETROK_9 = 57;
inline constexpr unsigned RETROK_KP0 = 256;
inline constexpr unsigned RETROK_KP9 = 265;
inline constexpr unsigned RETROK_KP_DIVIDE = 267;
inline constexpr unsigned RETROK_KP_MULTIPLY = 268;
inline constexpr unsigned RETROK_LAST = 324;
inline constexpr uint16_t RETROKMOD_SHIFT = 1;
