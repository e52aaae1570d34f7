// The header's connection dot: online while the platform reports a network
// connection and the store reports no error other than a network error.

import type { StoreError } from '../../store/client';

export function isNetworkError(error: StoreError): boolean {
  return /network|connection|websocket|offline/i.test(error.type);
}

export function isOnline(platformOnline: boolean, storeError: StoreError | null): boolean {
  return platformOnline && (storeError === null || isNetworkError(storeError));
}
