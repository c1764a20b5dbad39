declare const __VELMAR_GATEWAY_ORIGIN__: string;

/** The gateway origin this build was made for. */
export const GATEWAY_ORIGIN: string = __VELMAR_GATEWAY_ORIGIN__;
