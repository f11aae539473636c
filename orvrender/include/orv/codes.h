// Every code, flag, item kind and builder bit that crosses the engine boundary, by name.
// The values are fixed by the program that calls the engine; the names are the engine's.
#pragma once

// ---- status -------------------------------------------------------------------------
constexpr int ORV_OK = 0;
constexpr int ORV_ERR_FAILED = -1;
constexpr int ORV_ERR_ARGUMENT = -2;      // null or out-of-range argument
constexpr int ORV_ERR_MEMORY = -3;
constexpr int ORV_ERR_NOT_FOUND = -4;
constexpr int ORV_ERR_IO = -5;
constexpr int ORV_ERR_UNSUPPORTED = -6;   // an operation this object does not offer
constexpr int ORV_ERR_STATE = -7;         // not initialised / wrong order of calls
constexpr int ORV_ERR_LIMIT = -8;         // input beyond what the engine takes (nesting, size)

// The word the render object's version check and installer base carry.
constexpr int ORV_VERSION_CODE = 0x20005;
constexpr const char* ORV_BANNER = "orvrender 2.0.5";
constexpr const char* ORV_ERROR_INCORRECT_VERSION = "Incorrect orvrender version";
constexpr const char* ORV_ERROR_INCOMPATIBLE_VERSION = "Incompatible version";
constexpr int ORV_SHUTDOWN_CODE = 3;

// ---- module names (no shared module is ever loaded; the names gate built-in modules) --
constexpr const char* ORV_MODULE_RTRT = "orvrtrt.so";
constexpr const char* ORV_MODULE_OUTPUT_WX = "orvoutput_wx.so";
constexpr const char* ORV_MODULE_OUTPUT_QT = "orvoutput_qt.so";
constexpr const char* ORV_MODULE_RTOPT = "orvrtopt.so";
constexpr const char* ORV_MODULE_MULTIHOST = "orvmultihost.so";
// The two further modules of another product line that the program keeps from loading.
constexpr const char* ORV_MODULE_PRODUCT_A = "orvprodview.so";
constexpr const char* ORV_MODULE_PRODUCT_B = "orvprodnet.so";

constexpr const char* ORV_REPOSITORY_RT_OPT = "orvRT_opt";
constexpr const char* ORV_REPOSITORY_OUTPUT_QT_WINDOW = "output_qt_window_%d_%d";
constexpr int ORV_RT_OPT_WORDS = 132;

// ---- parameter type codes -------------------------------------------------------------
constexpr int ORV_TYPE_NONE = 0;          // ends a parameter table
constexpr int ORV_TYPE_COLOR = 1;         // 3 floats (also a float vector)
constexpr int ORV_TYPE_FLOAT = 3;
constexpr int ORV_TYPE_VECTOR = 5;        // 3 doubles
constexpr int ORV_TYPE_INT = 6;           // int32
constexpr int ORV_TYPE_BOOL = 7;          // 1 byte (32-bit in installer tables)
constexpr int ORV_TYPE_INTERNAL_8 = 8;    // never written
constexpr int ORV_TYPE_MATRIX = 9;        // 16 doubles
constexpr int ORV_TYPE_TEXT = 10;         // char*
constexpr int ORV_TYPE_SHADER = 11;       // shader reference
constexpr int ORV_TYPE_QUAD = 15;         // 4 floats: window or RGBA colour
constexpr int ORV_TYPE_INT4 = 18;         // 4 ints
constexpr int ORV_TYPE_INTERNAL_19 = 19;  // never written
constexpr int ORV_TYPE_ARRAY = 0x8000;    // or-ed with an element type; value = orvArray_value
constexpr int ORV_TYPE_TEXT_ARRAY = ORV_TYPE_ARRAY | ORV_TYPE_TEXT;      // 32778
constexpr int ORV_TYPE_SHADER_LIST = ORV_TYPE_ARRAY | ORV_TYPE_SHADER;   // 32779
constexpr int ORV_TYPE_MASK = 0x7fff;
constexpr int ORV_PARAMETER_NAME_MAX = 30;

// Help-text tags of shader parameters.
constexpr const char* ORV_TAG_TEX = "-tex-";
constexpr const char* ORV_TAG_COLOR = "-color-";
constexpr const char* ORV_TAG_SPECULAR = "-specular-";
constexpr const char* ORV_TAG_HIDE = "-hide-";
constexpr const char* ORV_TAG_NOSHOW = "-noshow-";
constexpr const char* ORV_TAG_ADV = "-adv-";
constexpr const char* ORV_TAG_BUMP = "-bump-";
constexpr const char* ORV_TAG_NOBUMP = "-nobump-";
constexpr const char* ORV_TAG_KELVIN = "-kelvin-";
constexpr const char* ORV_TAG_SPIN = "-spin,";      // "-spin,min,max,step-"
constexpr const char* ORV_TAG_LIMITS = "-limits,";  // "-limits,min,max-"

// ---- groups, items, objects ----------------------------------------------------------
constexpr int ORV_GROUP_NO_COLLAPSE = 0x1;
constexpr int ORV_GROUP_EXPANDED = 0x2;
constexpr int ORV_GROUP_MODEL_BOX_4 = 0x4;
constexpr int ORV_GROUP_MODEL_BOX_10 = 0x10;
constexpr int ORV_GROUP_PROGRAM_MADE = 0x200;
constexpr int ORV_GROUP_DELETED = 0x800;  // not saved
constexpr const char* ORV_GROUP_MARKER = ":--orv--";
constexpr const char* ORV_GROUP_NOCOLLAPSE_TEXT = "--nocollapse--";

constexpr int ORV_ITEM_OBJECT = 0;
constexpr int ORV_ITEM_ANIMATION = 1;    // node
constexpr int ORV_ITEM_INSTANCE = 2;
constexpr int ORV_ITEM_SELF_WRITING = 3; // engine-private items that write themselves
constexpr int ORV_ITEM_GROUP = 4;
constexpr int ORV_ITEM_LIGHT = 5;        // shaded item
constexpr int ORV_ITEM_CAMERA = 6;       // program-made, never written

constexpr int ORV_OBJECT_ACCEL = 0x4;
constexpr int ORV_OBJECT_INSTANCE = 0x10;
constexpr int ORV_OBJECT_HIDDEN = 0x4000;
constexpr int ORV_OBJECT_DELETED = 0x8000;  // not saved
constexpr int ORV_OBJECT_IMPORTED = 0x200000;

constexpr int ORV_PART_FORCED_VISIBLE = 0x1;
constexpr int ORV_PART_HIDDEN = 0x4;
constexpr int ORV_PART_DELETED = 0x8;

constexpr int ORV_LIGHT_HIDDEN = 0x4000;
constexpr int ORV_LIGHT_DELETED = 0x8000;

constexpr int ORV_CAMERA_LOCKED = 1;
constexpr int ORV_CAMERA_ACTIVE = 2;
constexpr int ORV_CAMERA_DELETED = 4;   // not saved
constexpr int ORV_CAMERA_INTERNAL = 8;
constexpr int ORV_CAMERA_OWN_ENVIRONMENT = 16;

constexpr int ORV_ANIMATION_HIDDEN = 1;
constexpr int ORV_ANIMATION_DELETED = 2;
constexpr int ORV_ANIMATION_SUSPENDED = 8;
constexpr int ORV_ANIMATION_NO_ID = -1;

constexpr int ORV_MATERIAL_MARKED = 4;         // marked / hidden
constexpr int ORV_MATERIAL_NOT_SAVED = 8;
constexpr int ORV_MATERIAL_MARKED_NOT_SAVED = 12;
constexpr int ORV_MATERIAL_FROM_FILE = 16;     // from a material file or the library
constexpr int ORV_MATERIAL_USER_EDITED = 0x20;
constexpr int ORV_MATERIAL_CAUSTIC_RECEIVER = 0x200;
constexpr int ORV_MATERIAL_GLOBAL_PHOTONS = 0x800;

// Collections orv_material_find / _clone / unique names search or create in.
constexpr int ORV_MATERIALS_LIBRARY = 16;
constexpr int ORV_MATERIALS_PROJECT = 32;
constexpr int ORV_MATERIALS_ALL = 48;

constexpr int ORV_RENDER_LAYER_NONE = -1;

// Object information requests (orvObject::information).
constexpr int ORV_OBJECT_INFO_PICK = 113;
constexpr int ORV_OBJECT_INFO_KEY_VALUE = 114;
constexpr int ORV_OBJECT_INFO_TWO_FLOATS = 115;
// Keys of ORV_OBJECT_INFO_KEY_VALUE; 115 answers both as (radius, angle).
constexpr int ORV_OBJECT_VALUE_EDGE_RADIUS = 0;
constexpr int ORV_OBJECT_VALUE_MIN_EDGE_ANGLE = 1;
constexpr int ORV_WRITE_MODE_SCENE = 108;
constexpr int ORV_WRITE_PARENT_TRANSFORM = 1;  // write result: parent transform must follow
constexpr int ORV_MATERIAL_QUERY_LIGHT = 1;

// ---- render object update, builder mode bits --------------------------------------------
constexpr int ORV_UPDATE_FULL = 2;
constexpr int ORV_UPDATE_CONTENT = 64;  // content or transforms changed
constexpr int ORV_UPDATE_ALL = ORV_UPDATE_FULL | ORV_UPDATE_CONTENT;

constexpr int ORV_MODE_NONE = 0;
constexpr int ORV_MODE_LOADER = 0x2000;
constexpr int ORV_MODE_PARSE = 0x12000;
constexpr int ORV_MODE_BUILD = 0x20000;  // accelerator build, animation, ground plane, post-processing
constexpr int ORV_MODE_MATERIAL_FILE = 20064;
constexpr int ORV_MODE_IMPORT_A = 0x116620;
constexpr int ORV_MODE_IMPORT_B = 0x147620;
constexpr int ORV_MODE_IMPORT_C = 0x1C7620;
// Set in ORV_MODE_IMPORT_B/C: objects named like one of an earlier import give it their
// geometry, keeping its placement and materials, instead of being added.
constexpr int ORV_MODE_UPDATE_GEOMETRY = 0x40000;
constexpr int ORV_MODE_IMPORT_CAMERAS = 0x8000;
constexpr int ORV_MODE_SKIP_CAMERAS = 0x40;
constexpr int ORV_MODE_MAP_MATERIALS = 0x1000;
constexpr int ORV_MODE_EXTRA_MATERIALS = 0x800;
constexpr int ORV_MODE_ALL_BITS = -1;
constexpr const char* ORV_ACCEL_AUTO2 = "auto2";

// Slot numbers of orvScene_api (counted from 0) and of orvRender, for the program side
// that drives them by number (the live link).
enum orvScene_api_slot {
    ORV_API_PRINT = 0, ORV_API_FINISH = 1, ORV_API_ICON = 2, ORV_API_SECTIONS = 3,
    ORV_API_MATRIX = 4, ORV_API_COMMENT = 5, ORV_API_REFERENCE = 6,
    ORV_API_BEGIN_SETTINGS = 7, ORV_API_END_SETTINGS = 8, ORV_API_BEGIN_OPTIONS = 9,
    ORV_API_END_OPTIONS = 10, ORV_API_BEGIN_GROUP = 11, ORV_API_END_GROUP = 12,
    ORV_API_BEGIN_LIGHT = 13, ORV_API_END_LIGHT = 14, ORV_API_ADD_OUTPUT = 15,
    ORV_API_CLOSE_OUTPUT = 16, ORV_API_BEGIN_SHADER = 17, ORV_API_BEGIN_INSTANCE = 18,
    ORV_API_END_INSTANCE = 19, ORV_API_BEGIN_MATERIAL = 20, ORV_API_END_MATERIAL = 21,
    ORV_API_FINISH_SHADER = 22, ORV_API_BEGIN_TRANSFORM = 23, ORV_API_END_TRANSFORM = 24,
    ORV_API_USE_PIXEL_BUFFER = 25, ORV_API_HEADER = 26, ORV_API_BEGIN_OBJECT = 27,
    ORV_API_END_OBJECT = 28, ORV_API_BEGIN_ANIMATION = 29, ORV_API_END_ANIMATION = 30,
    ORV_API_BEGIN_JOB_SETTINGS = 31, ORV_API_END_JOB_SETTINGS = 32,
    ORV_API_BEGIN_GEOMETRY = 33, ORV_API_GEOMETRY_FILE = 34, ORV_API_END_GEOMETRY = 35,
    ORV_API_BEGIN_CAMERA = 40, ORV_API_END_CAMERA = 41, ORV_API_TAKE_ACCEL = 42,
    ORV_API_BEGIN_ACCEL = 43, ORV_API_BUILD_ACCEL = 44, ORV_API_TEXT_ATTRIBUTE = 48,
    ORV_API_END_ATTRIBUTE = 49, ORV_API_BEGIN_NODE = 50, ORV_API_NODE_PARAMETERS = 51,
    ORV_API_END_NODE = 52, ORV_API_MATERIAL_SHADER = 53, ORV_API_BEGIN_DEFINITION = 55,
    ORV_API_CLOSE_DEFINITION = 56, ORV_API_END_PIXEL_BUFFER = 57,
    ORV_API_DEFINITION_NUMBER = 58, ORV_API_BEGIN_NESTED = 59, ORV_API_END_NESTED = 60,
    ORV_API_BEGIN_MODULE = 61, ORV_API_END_MODULE = 62, ORV_API_SET_MODE = 65,
    ORV_API_END_FAILED_IMPORT = 66, ORV_API_PROGRESS = 67, ORV_API_INDEX = 70,
    ORV_API_FLAGS = 71, ORV_API_PARAMETER = 72, ORV_API_ATTACH = 73, ORV_API_LIST_ITEM = 74,
    ORV_API_BEGIN_LIST = 76, ORV_API_END_LIST = 77
};
enum orvRender_slot {
    ORV_RENDER_CHECK_VERSION = 0, ORV_RENDER_SCENE = 1, ORV_RENDER_OPTIONS = 2,
    ORV_RENDER_SCENE_INTERFACE = 3, ORV_RENDER_SET_NAME = 4, ORV_RENDER_SET_SCENE_NAME = 5,
    ORV_RENDER_SET_FILE_NAME = 6, ORV_RENDER_READ = 7, ORV_RENDER_PARSE = 8,
    ORV_RENDER_UPDATE = 9, ORV_RENDER_SETUP = 10, ORV_RENDER_INITIALISE = 11,
    ORV_RENDER_SHUTDOWN = 12, ORV_RENDER_NAME = 13, ORV_RENDER_SCENE_NAME = 14,
    ORV_RENDER_FILE_NAME = 15, ORV_RENDER_BUILDER = 16
};

// ---- scene text ------------------------------------------------------------------------
constexpr const char* ORV_SCENE_MAGIC = "//---orvane:tvo:";
constexpr const char* ORV_IMPORT_MAGIC = "//---import:tvo:1";
constexpr const char* ORV_MATERIAL_MAGIC = "//--orv:mat:";
constexpr int ORV_SCENE_VERSION = 6;
constexpr int ORV_JOB_VERSION = 4;
constexpr int ORV_SCENE_VERSION_MAX = 6;
constexpr int ORV_MATERIAL_FILE_VERSION = 4;

// ---- orv_info codes ---------------------------------------------------------------------
constexpr int ORV_INFO_CAMERA_POSITION = 0;   // 3 doubles
constexpr int ORV_INFO_THREAD_COUNT = 2;
constexpr int ORV_INFO_IMAGE_WIDTH = 4;
constexpr int ORV_INFO_IMAGE_HEIGHT = 5;
constexpr int ORV_INFO_SCENE_SIZE = 7;        // double
constexpr int ORV_INFO_FRAME = 8;
constexpr int ORV_INFO_LIGHTS = 9;            // orvLight* list, linked by next
constexpr int ORV_INFO_OPTIONS = 12;          // orvOptions*
constexpr int ORV_INFO_CAMERA_MATRIX = 13;    // orvMatrix* of the current camera
constexpr int ORV_INFO_SCENE_BOX = 512;       // 6 doubles: min then max
constexpr int ORV_INFO_MAX_TILE_SIZE = 514;   // (int* w, int* h) → nonzero on success

// ---- shader information codes (orv_call_info_shader) --------------------------------------
constexpr int ORV_SI_APPROX_COLOR = 0;        // 3 floats
constexpr int ORV_SI_COLOR_RECORD = 4;        // floats 0..2 diffuse, 4..6 specular
constexpr int ORV_SI_EMITTED_POWER = 6;       // float
constexpr int ORV_SI_INTENSITY = 7;           // float towards the ray direction
constexpr int ORV_SI_TEXTURE_UV = 8;          // 2 floats at the ray's hit
constexpr int ORV_SI_EMITS_LIGHT = 0x1004;
constexpr int ORV_SI_PREPARE_LIGHT = 746;
constexpr int ORV_SI_TEXTURE_COUNT = 4097;
constexpr int ORV_SI_TEXTURE_NAMES = 4098;
constexpr int ORV_SI_NEEDS_SECOND_SHADER = 4099;
constexpr int ORV_SI_LENS_SET = 5888;
constexpr int ORV_SI_LENS_GET = 5889;
// Environment shader of the current camera.
constexpr int ORV_ENV_LIGHT_SHARP = 702;
constexpr int ORV_ENV_LIGHT_AT_HIT = 703;
constexpr int ORV_ENV_IMAGE_PATH = 704;
constexpr int ORV_ENV_VISIBLE = 705;
constexpr int ORV_ENV_RESET = 706;
constexpr int ORV_ENV_GROUND_SHADOWS = 707;
constexpr int ORV_ENV_PREVIEW = 708;
constexpr int ORV_ENV_FLATTEN_GROUND = 709;
constexpr int ORV_ENV_SHARP_SHADOWS = 710;
constexpr int ORV_ENV_BACKGROUND_COLOR = 711;
constexpr int ORV_ENV_GROUND_REFLECTIONS = 712;
constexpr int ORV_ENV_BACKPLATE_PATH = 713;
constexpr int ORV_ENV_BRIGHTNESS_SET = 714;
constexpr int ORV_ENV_IMAGE_SIZE = 715;
constexpr int ORV_ENV_BACKPLATE_SIZE = 716;
constexpr int ORV_ENV_SHARP_FINAL = 717;
constexpr int ORV_ENV_PREVIEW_ROTATION = 720;
constexpr int ORV_ENV_ROTATION = 721;
constexpr int ORV_ENV_BACKPLATE_VISIBLE = 722;
constexpr int ORV_ENV_GAMMA_SET = 723;
constexpr int ORV_ENV_SHADOW_QUALITY = 724;
constexpr int ORV_ENV_PREVIEW_MODE = 725;
constexpr int ORV_ENV_STATE = 726;            // → orvEnvironment_state*
constexpr int ORV_ENV_SIZE = 727;
constexpr int ORV_ENV_RESET_ROTATION = 729;
constexpr int ORV_ENV_GAMMA = 731;
constexpr int ORV_ENV_BRIGHTNESS = 732;
constexpr int ORV_ENV_GROUND_SIZE = 733;
constexpr int ORV_ENV_HEIGHT = 734;
// 731 and 732 give the output's gamma and brightness that the backplate makes up for; this
// gamma, the standard encoding of 8-bit images, with brightness 1 leaves its pixels as they are.
constexpr float ORV_BACKPLATE_GAMMA = 2.2f;
constexpr int ORV_ENV_RELOAD_IMAGE = 735;
constexpr int ORV_ENV_FLAG = 736;
constexpr int ORV_ENV_SHADOW_COLOR = 738;
constexpr int ORV_ENV_CLEAR_BRACKET = 740;
constexpr int ORV_ENV_REALTIME = 741;         // must answer
constexpr int ORV_ENV_DOF_SAMPLES = 742;
constexpr int ORV_ENV_REREAD_BACKPLATE = 743;
constexpr int ORV_ENV_REFRESH = 745;
constexpr int ORV_ENV_GROUND_INDIRECT = 748;
constexpr int ORV_ENV_VIEW_SET_A = 750;
constexpr int ORV_ENV_VIEW_SET_B = 751;
constexpr int ORV_ENV_8193 = 8193;
constexpr int ORV_ENV_CAUSTICS_ENDED = 8194;
constexpr int ORV_ENV_SET_IMAGE_NAME = 8195;
constexpr int ORV_ENV_SET_BACKPLATE_NAME = 8196;
constexpr int ORV_ENV_COPIED = 8197;
constexpr int ORV_ENV_IMAGE_NAME = 8198;
constexpr int ORV_ENV_BACKPLATE_NAME = 8199;
constexpr int ORV_ENV_PREVIEW_MODE_VALUE = 5;

constexpr int ORV_INIT_SHADERS_BEFORE = 9;   // orv_call_init_shaders before the illum prepare
constexpr int ORV_INIT_SHADERS_AFTER = 10;
constexpr int ORV_SHADER_EMISSION = 5;        // orv_call_material_shader type

// ---- rays ----------------------------------------------------------------------------------
constexpr int ORV_RAY_PRIMARY = 1;
constexpr int ORV_RAY_DIFFUSE = 8;
constexpr int ORV_RAY_SHADOW = 16;            // any hit
constexpr int ORV_RAY_PHOTON = 256;
constexpr int ORV_RAY_FLAG_0x28 = 0x28;
constexpr int ORV_RAY_CAUSTIC_PHOTONS = 0x10100;
constexpr int ORV_RAY_GLOBAL_PHOTONS = 0x1100;
constexpr int ORV_RAY_VOLUME_PHOTONS = 0x4100;
constexpr int ORV_RAY_GLOBAL_11100 = 0x11100;
constexpr int ORV_RAY_TRACING_GLOBAL = 0x1000;
constexpr int ORV_RAY_TRACING_CAUSTIC = 0x10000;
constexpr int ORV_RAY_TRACING_VOLUME = 0x4000;
constexpr int ORV_TRACE_MASK_CAUSTIC = 768;
constexpr int ORV_TRACE_MASK_GLOBAL = 3072;
constexpr int ORV_INTERACTION_VOLUME = 6;
constexpr int ORV_PHOTON_GLOBAL = 0;
constexpr int ORV_PHOTON_CAUSTIC = 1;
constexpr int ORV_PHOTON_VOLUME = 2;
constexpr int ORV_PHOTON_RANDOM_DRAWS = 16;

// ---- threads -------------------------------------------------------------------------------
constexpr int ORV_TLS_GI_SLOT = 768;          // the GI thread state
constexpr int ORV_TLS_FIXED_SLOTS = 769;      // slots 0..768 are reserved for fixed users
constexpr int ORV_TLS_MAX_SLOTS = 1024;
constexpr int ORV_BARRIER_MAX_THREADS = 1024;
constexpr int ORV_THREAD_SLOTS_CAUSTICS = 100;

// ---- images, tiles, outputs --------------------------------------------------------------
constexpr int ORV_PIXEL_BYTES = 1;
constexpr int ORV_PIXEL_FLOAT = 3;
constexpr int ORV_PIXEL_RGBE = 4;
constexpr int ORV_IMAGE_PIXELS_CHANGED = 100;
constexpr const char* ORV_IMAGE_SPHERE_RGB = "sphere_rgb";

constexpr int ORV_TILE_FINISHED = 0;
constexpr int ORV_TILE_PREVIEW_REQUESTED = 1;
constexpr int ORV_TILE_PREVIEW_DELIVERED = 2;

constexpr int ORV_EVENT_NONE = 0;
constexpr int ORV_EVENT_STOP = 4;
constexpr int ORV_EVENT_SAVE_AND_STOP = 5;
constexpr int ORV_PROGRESS_TOTAL = 100;

constexpr int ORV_CHANNELS_ALPHA = 2;
constexpr int ORV_CHANNELS_DEPTH = 4;
constexpr int ORV_CHANNELS_NORMAL = 8;

// ---- messages: positions of the orvMessages operations (1-based) -------------------------------
constexpr int ORV_MSG_VNOTE = 1;
constexpr int ORV_MSG_NOTE = 2;
constexpr int ORV_MSG_IMPORTANT = 3;
constexpr int ORV_MSG_INFO = 4;
constexpr int ORV_MSG_WARNING = 5;
constexpr int ORV_MSG_ERROR = 6;
constexpr int ORV_MSG_CRITICAL = 7;
constexpr int ORV_MSG_FATAL = 8;
constexpr int ORV_MSG_DEBUG = 9;
constexpr int ORV_MSG_PROGRESS = 10;

constexpr int ORV_VERBOSITY_NORMAL = 0;
constexpr int ORV_VERBOSITY_VERBOSE = 2;

// ---- options flags word -----------------------------------------------------------------
constexpr int ORV_OPTFLAG_1 = 0x1;
constexpr int ORV_OPTFLAG_2 = 0x2;
constexpr int ORV_OPTFLAG_4 = 0x4;
constexpr int ORV_OPTFLAG_8 = 0x8;
constexpr int ORV_OPTFLAG_INTERACTIVE = 0x40;

// ---- mode texts ----------------------------------------------------------------------------
constexpr const char* ORV_MODE_TEXT_SETUP = "Setup";
constexpr const char* ORV_MODE_TEXT_RENDERING = "Rendering";
constexpr const char* ORV_MODE_TEXT_LOADING = "Loading Data";
constexpr const char* ORV_MODE_TEXT_CAUSTICS = "Rendering Caustics";
constexpr const char* ORV_MODE_TEXT_DONE = "Rendering done";
constexpr const char* ORV_MODE_TEXT_STOPPED = "Rendering stopped";
constexpr const char* ORV_MODE_TEXT_SAVING = "Saving";
constexpr const char* ORV_MODE_TEXT_EXPORTING_OBJ = "Exporting OBJ";
constexpr const char* ORV_MODE_TEXT_PHOTONS = "Photon tracing";
constexpr const char* ORV_MODE_TEXT_MERGING = "Merging Parts";
constexpr const char* ORV_MODE_TEXT_PREPARING = "Preparing Geometry";
constexpr const char* ORV_MODE_TEXT_CONVERTING = "Converting Prismel Geometry";
constexpr const char* ORV_MODE_TEXT_CHECKING = "Checking Geometry";
constexpr const char* ORV_MODE_TEXT_PROCESSING = "Processing Geometry";
