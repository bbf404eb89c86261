# Deployment settings compiled into the program. The host names of the content
# security policy are settings, not code: override them with -D at configure time.
set(KAVENO_IPC_ORIGIN "http://ipc.localhost" CACHE STRING "IPC origin of the host")
set(KAVENO_CLOUD_ORIGINS "https://*.supabase.co wss://*.supabase.co" CACHE STRING "Cloud backend HTTPS and WebSocket origins")
set(KAVENO_WORKER_ORIGIN "https://*.workers.dev" CACHE STRING "Serverless-worker platform origin")
set(KAVENO_RATES_ORIGIN "https://open.er-api.com" CACHE STRING "Public exchange-rate feed origin")
set(KAVENO_GEOCODER_ORIGIN "https://api.bigdatacloud.net" CACHE STRING "Reverse-geocoding API origin")
set(KAVENO_MAPS_API_ORIGIN "https://maps.googleapis.com" CACHE STRING "Web-maps API host")
set(KAVENO_MAPS_ORIGIN "https://maps.google.com" CACHE STRING "Web-maps host")
set(KAVENO_MAPS_SITE_ORIGIN "https://www.google.com" CACHE STRING "Web-maps provider's main site")
set(KAVENO_FONT_CSS_ORIGIN "https://fonts.googleapis.com" CACHE STRING "Web-font style-sheet host")
set(KAVENO_FONT_FILE_ORIGIN "https://fonts.gstatic.com" CACHE STRING "Web-font file host")
set(KAVENO_CDN_ORIGIN "https://cdn.jsdelivr.net" CACHE STRING "Public script/style CDN host")
set(KAVENO_ADMIN_CONSOLE_URL "https://admin.kaveno.app" CACHE STRING "Operator web console address")
# The cloud backend compiled into the program; empty means the program works
# offline until the environment (same names) supplies them.
set(KAVENO_CLOUD_URL "" CACHE STRING "Cloud backend project address (https://xyz.supabase.co)")
set(KAVENO_CLOUD_KEY "" CACHE STRING "Cloud backend public API key")
set(KAVENO_IMAGE_SERVICE_URL "" CACHE STRING "Product image service origin (default: the cloud address)")
