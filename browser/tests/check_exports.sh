#!/usr/bin/env bash
# The dynamic symbols that libKivoBrowser.so defines are exactly its interface: the six
# KivoBrowser_ functions, IKivoBrowser, every KDL_ function that the display library's header
# declares, and the window-hosting classes. Symbols of local binding (lower-case types other than
# u, v and w) that the linker leaves in the dynamic table bind nothing and are not exports.
# IKivoBrowser's type is required; its virtual table is allowed but not required: the interface is
# all inline (no key function), so the compiler emits that table only where something needs it,
# which depends on the optimisation level, and a host makes its own copy when it needs one.
#   check_exports.sh <libKivoBrowser.so> <kdl.h>
set -euo pipefail
library=$1 header=$2
exports=$(nm -D --defined-only -C "$library" | awk '$2 ~ /^[A-Zuvw]$/ { $1 = ""; $2 = ""; sub(/^ +/, ""); print }')
status=0

allowed='^(KivoBrowser_(CreateQApp|Create|MfcRun|Destroy|DestroyQApp|SetErrorHandler)$'
allowed+='|KDL_[A-Za-z]+(\(.*\))?$'
allowed+='|(non-virtual thunk to )?(IKivoBrowser|QMfcApp|QMfcAppEventFilter|QWinWidget|QWinHost)::'
allowed+='|(vtable|typeinfo|typeinfo name) for (IKivoBrowser|QMfcAppEventFilter|QWinWidget|QWinHost)$)'
unexpected=$(grep -Ev "$allowed" <<<"$exports" || true)
if [[ -n $unexpected ]]; then
  echo "exported but not part of the interface:"
  echo "$unexpected"
  status=1
fi

required=(KivoBrowser_CreateQApp KivoBrowser_Create KivoBrowser_MfcRun KivoBrowser_Destroy
  KivoBrowser_DestroyQApp KivoBrowser_SetErrorHandler
  'typeinfo for IKivoBrowser'
  'QMfcApp::pluginInstance(void*)' 'QMfcApp::run(void*)'
  'vtable for QMfcAppEventFilter' 'QMfcAppEventFilter::nativeEventFilter(QByteArray const&, void*, long*)'
  'vtable for QWinWidget' 'QWinWidget::center()' 'vtable for QWinHost')
mapfile -t kdl < <(grep -oE '^KDL_API [^(]*\bKDL_[A-Za-z]+\(' "$header" | grep -oE 'KDL_[A-Za-z]+\($' | tr -d '(')
((${#kdl[@]} >= 17)) || { echo "found only ${#kdl[@]} KDL_ functions in $header"; status=1; }
for name in "${required[@]}"; do
  grep -qxF "$name" <<<"$exports" || { echo "not exported: $name"; status=1; }
done
for name in "${kdl[@]}"; do
  grep -qE "^$name(\(.*\))?$" <<<"$exports" || { echo "not exported: $name"; status=1; }
done
[[ $status -eq 0 ]] && echo "$(wc -l <<<"$exports") exports, all of the interface"
exit $status
