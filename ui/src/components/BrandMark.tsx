export function BrandMark({ large = false }: { large?: boolean }) {
  return <div class={large ? 'brand-mark brand-mark-large' : 'brand-mark'}>VEL</div>;
}
